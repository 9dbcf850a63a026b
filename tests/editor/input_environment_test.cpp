// The widget application of the editor input tests.
#include "input_test_support.h"

namespace {
const auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new quenlith::test::WidgetEnvironment);
}  // namespace
