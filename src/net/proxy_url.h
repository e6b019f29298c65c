// proxy_url: the maker's content host mirrors the outside servers under "/proxy/…"; this rewrites
// an outside address to its mirror form. Addresses that mention the maker's domain, the asset-object
// host and anything the table does not know come back unchanged.
#pragma once

#include <string>

std::string proxy_url(const std::string& url);
