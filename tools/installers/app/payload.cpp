#include "payload.h"

#include "app.h"

namespace ilvex {

std::string payloadDir() { return ""; }
bool carriesPayload() { return false; }

Result<Payload> payload(App&) { return Error("this program has no offline package"); }

}  // namespace ilvex
