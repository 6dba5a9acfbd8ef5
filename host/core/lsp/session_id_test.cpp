/*
 * Checks the id's form, that trailing and doubled slashes and "." and ".." segments give the same
 * id, and that a change of case or key gives a different one.
 */
#include "core/lsp/session_id.h"

#include <gtest/gtest.h>

#include "core/store/sha256.h"

namespace vantle {
namespace {

TEST(LspSessionId, KeyUnderscoreAndTenHexDigitsOfTheNormalizedRoot) {
  const std::string id = lspSessionId("/home/u/proj", "go");
  EXPECT_EQ(id, "go_" + sha256Hex("/home/u/proj").substr(0, 10));
  for (const char* spelling : {"/home/u/proj/", "/home//u/./proj", "/home/u/x/../proj/"}) {
    EXPECT_EQ(lspSessionId(spelling, "go"), id) << spelling;
  }
  EXPECT_NE(lspSessionId("/home/u/Proj", "go"), id);  // folders compare case-sensitively here
  EXPECT_NE(lspSessionId("/home/u/proj", "vue"), id);
}

}  // namespace
}  // namespace vantle
