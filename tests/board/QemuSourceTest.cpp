// SPDX-License-Identifier: BSD-2-Clause-Patent
// The test board of the on-target USB cases (sources/QemuFrontPanel.toml),
// on the host: what it makes the filter decide for the devices those cases
// plug into QEMU's xHCI, EHCI and its UHCI companion.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SourceFixture.h"

namespace {

using namespace UsbPolicySourceTest;

TEST(QemuFrontPanel, DecidesWhatTheCasesExpect) {
  std::ifstream In(QEMU_FRONT_PANEL_SOURCE);
  std::ostringstream Text;
  Text << In.rdbuf();
  const Compiled Result = CompileText(Text.str());
  ASSERT_TRUE(Result.Parse.empty()) << Listed(Result.Parse);
  EXPECT_TRUE(Result.Lint.empty()) << Listed(Result.Lint);
  const struct {
    const char *What;
    Probe Device;
    bool Allowed;
  } Cases[] = {
      {"a USB 3 stick on port=1", Stick(0x00A0, {0}), false},
      {"a keyboard behind a USB 2 hub on port=1", Keyboard(0x00A0, {4, 0}), false},
      {"control: a USB 3 stick on port=2", Stick(0x00A0, {1}), true},
      {"control: a keyboard behind a USB 2 hub on port=2", Keyboard(0x00A0, {5, 0}), true},
      {"a stick on the EHCI", Stick(0x00E8, {0}), false},
      {"a stick handed to the companion", Stick(0x00E9, {1}), false},
      {"QEMU's keyboard on the EHCI's companion", Keyboard(0x00E9, {0}), true},
      {"another keyboard there", OtherKeyboard(0x00E9, {0}), false},
  };
  for (const auto &One : Cases) EXPECT_EQ(One.Allowed, ReferenceAllows(Result.Tables, 0, One.Device)) << One.What;
}

}  // namespace
