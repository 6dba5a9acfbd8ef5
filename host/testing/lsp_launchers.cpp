/*
 * Bundles the Linux child-process and TCP connect functions into the services the language-server
 * tests use.
 */
#include "testing/lsp_launchers.h"

#include "platform/linux/child_process.h"
#include "platform/linux/tcp_client.h"

namespace vantle::testing {

LspPlatformServices linuxLspServices() {
  return {startChildProcess, connectTcp, runChildToEnd};
}

}  // namespace vantle::testing
