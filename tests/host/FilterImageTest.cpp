// SPDX-License-Identifier: BSD-2-Clause-Patent
// The built filter driver image as firmware sees it: a relocatable PE32+
// boot-service driver for x86-64 that imports nothing, enters at
// UsbPolicyFilterEntryPoint, and has 4 KiB sections, none both writable and
// executable, with NX_COMPAT set.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/inspect/PeImage.h"

namespace {

using namespace UsbPolicyInspect::Pe;

// The entry's offset in the image, from the linker map's line
// "0001:00000000   UsbPolicyFilterEntryPoint   0000000000001000   ...".
uint64_t EntryInMap() {
  std::ifstream File(USB_POLICY_FILTER_MAP);
  for (std::string Line; std::getline(File, Line);) {
    std::istringstream Words(Line);
    std::string Location, Name, Address;
    if (Words >> Location >> Name >> Address && Name == "UsbPolicyFilterEntryPoint") {
      return std::stoull(Address, nullptr, 16);
    }
  }
  return 0;
}

TEST(FilterImage, IsARelocatableBootServiceDriverWithStrictSections) {
  const Image I = Load(USB_POLICY_FILTER_IMAGE);
  ASSERT_FALSE(I.Bytes.empty()) << "cannot read " << USB_POLICY_FILTER_IMAGE;
  EXPECT_EQ(0x8664, I.Machine);
  EXPECT_EQ(Pe32PlusMagic, I.Magic);
  EXPECT_EQ(11, I.Subsystem);  // EFI boot service driver
  const uint64_t Entry = EntryInMap();
  ASSERT_NE(0u, Entry) << "no UsbPolicyFilterEntryPoint in " << USB_POLICY_FILTER_MAP;
  EXPECT_EQ(Entry - I.ImageBase, I.EntryPoint);

  ASSERT_GT(I.Directories.size(), size_t{BaseRelocationDirectory});
  EXPECT_EQ(0u, I.Directories[ImportDirectory].second) << "the image imports nothing";
  EXPECT_GT(I.Directories[BaseRelocationDirectory].second, 0u) << "base relocations present";
  EXPECT_EQ(0, I.Characteristics & 0x0001) << "relocations not stripped";
  EXPECT_NE(0, I.DllCharacteristics & 0x0040) << "DYNAMIC_BASE";
  EXPECT_NE(0, I.DllCharacteristics & 0x0100) << "NX_COMPAT";
  EXPECT_EQ(4096u, I.SectionAlignment);
  for (const Section &S : I.Sections) {
    EXPECT_EQ(0u, S.VirtualAddress % 4096) << S.Name;
    EXPECT_FALSE((S.Characteristics & 0x80000000) && (S.Characteristics & 0x20000000)) << S.Name << " is W+X";
  }
}

}  // namespace
