// The opcode name table: the one source of mnemonics and operand kinds.
#include "zlk_vm.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(VmOpcodeNames, SpotEntries)
{
    // Each row pairs an opcode with its table entry. Entries for opcodes with operands start with
    // the operand byte count 1 or 2 and a letter S, U or H before the mnemonic.
    const std::pair<int, const char *> entries[] = {
        {0x00, "pushlv_0"},     {0x3F, "pushlv_63"},    {0x40, "poplv_0"},      {0x7F, "poplv_63"},
        {0x80, "add"},          {0x8E, "notl"},         {0x8F, "RESERVED"},     {0x90, "pushi_p0"},
        {0x94, "pushi_n4"},     {0x97, "pushi_n1"},     {0x98, "1Upush8u"},     {0x99, "1Spush8s"},
        {0x9A, "2Spush16s"},    {0x9B, "retw"},         {0x9F, "jmp"},          {0xA0, "1Srjmp8"},
        {0xA7, "2Srjnif16"},    {0xA8, "cl"},           {0xAD, "cg"},           {0xAE, "sp"},
        {0xAF, "sfp"},          {0xB0, "fn0"},          {0xBF, "fn15"},         {0xC0, "1Hld8u_a8"},
        {0xC4, "2Hld8u_ap16"},  {0xC5, "bury_0"},       {0xC6, "dig_0"},        {0xCA, "st8u_ap"},
        {0xE4, "2Hld16s_ap16"}, {0xEB, "1Hst16s_ap8"},  {0xED, "bury_5"},       {0xEE, "dig_5"},
        {0xF0, "pushz_1"},      {0xF7, "pushz_8"},      {0xF8, "popm_1"},       {0xFF, "popm_8"},
    };
    for (auto [op, name] : entries)
        EXPECT_STREQ(zlk_opcode_names[op], name) << std::hex << op;
    // Opcodes 0x00-0x3F and 0x40-0x7F are the 64 slot loads and the 64 slot stores, named by slot
    // number.
    for (int n = 0; n < 64; ++n) {
        EXPECT_EQ(zlk_opcode_names[n], "pushlv_" + std::to_string(n));
        EXPECT_EQ(zlk_opcode_names[0x40 + n], "poplv_" + std::to_string(n));
    }
}

TEST(VmOpcodeNames, ReservedCodesAndUniqueMnemonics)
{
    const std::set<int> reserved{0x8F, 0xC7, 0xCF, 0xD7, 0xDF, 0xE7, 0xEF};
    std::set<std::string> mnemonics;
    for (int op = 0; op < 256; ++op) {
        std::string entry = zlk_opcode_names[op];
        ASSERT_FALSE(entry.empty());
        // An entry must be RESERVED exactly when its code is in the reserved set of seven.
        EXPECT_EQ(entry == "RESERVED", reserved.count(op) == 1) << std::hex << op;
        if (entry == "RESERVED")
            continue;
        // The two-character operand prefix is stripped so uniqueness is checked on the mnemonic
        // alone.
        if (entry[0] == '1' || entry[0] == '2') {
            EXPECT_TRUE(entry[1] == 'S' || entry[1] == 'U' || entry[1] == 'H') << entry;
            entry = entry.substr(2);
        }
        EXPECT_TRUE(mnemonics.insert(entry).second) << "duplicate mnemonic " << entry;
    }
    // 256 codes minus the 7 reserved ones leaves 249 distinct mnemonics.
    EXPECT_EQ(mnemonics.size(), 249u);
}

TEST(VmOpcodeNames, TwoByteFormIsOneByteFormPlusOne)
{
    // The compiler's layout grows a branch or an address by adding 1 to the opcode.
    for (int op : {0xA0, 0xA2, 0xA4, 0xA6, 0xC0, 0xC3, 0xC8, 0xCB, 0xD0, 0xD3, 0xD8, 0xDB, 0xE0, 0xE3, 0xE8,
                   0xEB}) {
        // Each listed code is a one-byte-operand form; the code after it must be the two-byte form
        // with the same kind letter.
        std::string narrow = zlk_opcode_names[op], wide = zlk_opcode_names[op + 1];
        EXPECT_EQ(narrow[0], '1');
        EXPECT_EQ(wide[0], '2');
        EXPECT_EQ(narrow[1], wide[1]);
    }
}

}  // namespace
