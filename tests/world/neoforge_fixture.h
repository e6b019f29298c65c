// NeoForge in the test world: the maker's loader bundle on the content host, the installer jar at the
// mirror and at NeoForge's Maven repository with its published checksums, the loader libraries, and
// the instructions for the installer role of the fake Java runtime (fake_java_installer.h).
//
//   NeoForgeFixture forge(world);
//   forge.serve_bundle(BundleKind::Complete);                 // or WithoutClientJar; none: 404
//   Json lib = forge.serve_library("net/x/x.jar", "bytes");    // a library entry of the document
//   InstallerScript script;                                    // what the fake installer does
//   script.version("neoforge-21.1.251", NeoForgeFixture::loader_document("neoforge-21.1.251", {lib}));
//   forge.serve_installer(script.text());                      // mirror, Maven and ".sha256"
//
// The installer "jar" is the fake Java program's list of instructions: what to print, which files to
// write below the game folder and how to exit.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "world/world.h"

enum class BundleKind { Complete, WithoutClientJar };
enum class InstallerChecksum { Sha256, Sha1Only, Wrong, None };

// What the fake installer does.
struct InstallerScript {
    int exit_code = 0;
    std::string stderr_bytes;                                  // written to standard error
    std::size_t stdout_bytes = 0;                              // that many bytes of output first
    std::vector<std::pair<std::string, std::string>> files;    // relative path -> content
    std::string hold_at;  // a FIFO: once the files are written, the installer's pid goes there and it waits

    // A version folder with its document (and, for the loader, its client jar).
    InstallerScript& version(const std::string& id, const std::string& document);
    InstallerScript& file(const std::string& relative, const std::string& bytes);
    std::string text() const;
};

class NeoForgeFixture {
public:
    explicit NeoForgeFixture(World& world);

    void serve_bundle(BundleKind kind);
    // The bundle with this loader document, and these files (path below the game folder -> bytes).
    void serve_bundle(BundleKind kind, const std::string& document,
                      const std::vector<std::pair<std::string, std::string>>& files = {});
    // The installer at the mirror and at the repository, with the checksum files NeoForge publishes.
    void serve_installer(const std::string& jar, InstallerChecksum checksum = InstallerChecksum::Sha256);
    // A loader library on the repository; the document's library entry for it.
    Json serve_library(const std::string& path, const std::string& bytes);

    static std::string installer_url();
    // A loader version document with these library entries.
    static std::string loader_document(const std::string& id, const std::vector<Json>& libraries);

private:
    World& world_;
};
