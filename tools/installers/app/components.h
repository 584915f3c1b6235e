// The installable components, their detection, and the install and uninstall jobs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "error.h"
#include "payload.h"
#include "site.h"

namespace ilvex {

class App;

struct Status {
  std::string ID;
  bool Found = false;
  bool Installed = false;
  std::int64_t Count = 0;
  // Word only: the completion script's last run was refused access to Word's container (its
  // record in the support folder; the login agent has no window to say so).
  bool Refused = false;
};

// The completion script's record of a run that Word's container refused, in the support folder.
inline constexpr const char* kWordRefusedRecord = "word-refused.txt";

struct Component {
  std::string ID;
  std::function<Status()> Detect;
  std::function<MaybeError(App&)> Install;    // empty: installed by the installer script
  std::function<MaybeError(App&)> Uninstall;  // empty: removed by the uninstaller script
};

const std::vector<Component>& components();

std::vector<Status> detect();
Status detectFonts();
Status detectWord();
// The detection list as the JSON array that ilvexDetect resolves with.
std::string detectJson(const std::vector<Status>& list);

// Start the jobs; no error, or "busy".
MaybeError install(const std::shared_ptr<App>& app, const std::string& mode,
                   const std::vector<std::string>& ids, const SiteBases& bases = siteBases());
MaybeError uninstall(const std::shared_ptr<App>& app, const SiteBases& bases = siteBases());

// Where an offline install gets its package (the program's own source is payload()).
using PayloadSource = std::function<Result<Payload>(App&)>;

// The job functions over a given table (the program's own is components()).
MaybeError installJob(App& app, const std::vector<Component>& table, const std::string& mode,
                      const std::set<std::string>& ids, const SiteBases& bases,
                      const PayloadSource& source = payload);
MaybeError uninstallJob(App& app, const std::vector<Component>& table, const SiteBases& bases);

}  // namespace ilvex
