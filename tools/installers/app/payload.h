// The offline package: a folder found beside the program (or named by ILVEX_PAYLOAD), or a
// package carried inside the program and copied out for the job.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "embed.h"
#include "error.h"

namespace ilvex {

class App;

// The main package's published name, which marks an offline package folder; the installer's
// package table (tools/installers/scripts/packages.sh) names it too.
inline constexpr const char* kMainPackage = "Ornavel-fonts.zip";

// The first candidate folder that holds kMainPackage as a regular file, or empty.
std::string payloadDir();
// The bundle's payload folder for the executable at that path: Contents/Resources/payload
// beside Contents/MacOS; empty for an empty path.
std::string bundlePayloadOf(const std::string& executable);
// Whether this build carries an offline package inside itself.
bool carriesPayload();

struct Payload {
  std::string folder;
  std::function<void()> cleanup;  // call once when the job no longer needs the folder
};
Result<Payload> payload(App& app);

// Copies a carried tree (paths under "payload/") flat into a new private temporary folder,
// sending "prep" events; on error nothing of the copy remains.
Result<Payload> payloadFromTree(App& app, std::vector<EmbeddedFile> files);

}  // namespace ilvex
