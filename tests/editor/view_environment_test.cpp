// The widget application of the editor control tests.
#include "view_test_support.h"

namespace {
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new quenlith::test::ViewEnvironment);
}  // namespace
