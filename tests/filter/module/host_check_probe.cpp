// Reports the host checks for its own file name: exit code bit 0 restricted, bit 1 reattach.
#include "host_checks.h"

int wmain() { return (IsRestrictedHost() ? 1 : 0) | (IsReattachHost() ? 2 : 0); }
