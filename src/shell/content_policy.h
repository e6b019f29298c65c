// The page's content-security policy, sent as a response header with every file the shell serves.
//
// It names no outside host: the page never reaches the network, and theme values carrying url(…)
// cannot either. media-src admits data and blob URLs so that video backgrounds play.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::string content_security_policy();

// The policy of one served page: the base policy, plus a script-src carrying the page's script
// hashes when it has any.
std::string page_policy(const std::vector<std::string>& script_hashes);

// The media type a served key is sent with; module scripts do not run without the right one.
std::string_view mime_type_for(std::string_view key);
