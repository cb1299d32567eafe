// LEB128 encodings of constants and bignums, and the hash table.
#include <gtest/gtest.h>

#include "smithy/as.h"

namespace {

// Checks the LEB128 encoders against known byte strings and takes the hash table through
// insertion, lookup, replacement, deletion and growth. The constant tests go through a helper that
// encodes a value, checks that the separately computed size agrees with the bytes written, and
// returns those bytes as hex. The hash tests build their own tables and free them, but the default
// table size and the list of visited keys are globals, so they must be set or cleared before use.
std::string leb(kodo_vma value, int sign) {
  char buf[16];
  int n = output_leb128(buf, value, sign);
  EXPECT_EQ(n, sizeof_leb128(value, sign));
  std::string hex;
  for (int i = 0; i < n; ++i) {
    char b[4];
    // Without the cast a signed char such as 0xe5 would widen to ffffffe5, and the four-byte
    // buffer would keep only "fff".
    snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(buf[i]));
    hex += b;
  }
  return hex;
}

TEST(Leb128Test, Constants) {
  EXPECT_EQ(leb(624485, 0), "e58e26");
  EXPECT_EQ(leb(static_cast<kodo_vma>(-123456), 1), "c0bb78");
  // Bit 6 of the last byte is the sign, so 0x40 alone would read as -64; a second byte of 00 keeps
  // it positive.
  EXPECT_EQ(leb(0x40, 1), "c000");
  EXPECT_EQ(leb(0x3f, 1), "3f");
  EXPECT_EQ(leb(static_cast<kodo_vma>(-64), 1), "40");
  EXPECT_EQ(leb(static_cast<kodo_vma>(-65), 1), "bf7f");
  EXPECT_EQ(leb(0, 0), "00");
  // 64 one bits make nine full groups of seven and one bit over, hence ten bytes.
  EXPECT_EQ(leb(~static_cast<kodo_vma>(0), 0), "ffffffffffffffffff01");
}

TEST(Leb128Test, BignumsDropTheLittlenumsWithoutInformation) {
  const littlenum two_to_64[] = {0, 0, 0, 0, 1};
  char buf[32];
  // With a null buffer only the size is computed. 2^64 has 65 bits, which need ten groups of
  // seven.
  EXPECT_EQ(output_big_leb128(nullptr, two_to_64, 5, 0), 10);
  // Unsigned: high zero littlenums are dropped.
  const littlenum padded[] = {5, 0, 0};
  EXPECT_EQ(output_big_leb128(buf, padded, 3, 0), 1);
  EXPECT_EQ(buf[0], 5);
  // Signed: 0xffff littlenums over a negative one are dropped.
  const littlenum minus_one[] = {0xffff, 0xffff, 0xffff};
  EXPECT_EQ(output_big_leb128(buf, minus_one, 3, 1), 1);
  EXPECT_EQ(static_cast<unsigned char>(buf[0]), 0x7f);
  // Littlenums run from the least significant up, so this is 2^31. The zero on top must stay, or
  // the set top bit of 0x8000 would read as a sign. Bit 31 lands in the fifth byte as bit 3, which
  // is 0x08.
  const littlenum plus_big[] = {0x0000, 0x8000, 0x0000};
  EXPECT_EQ(output_big_leb128(buf, plus_big, 3, 1), 5);
  EXPECT_EQ(static_cast<unsigned char>(buf[4]), 0x08);
}

TEST(HashTest, InsertFindReplaceDelete) {
  asm_hash_table *t = hash_new_sized(7);
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(hash_insert(t, "abc", &a), nullptr);
  // A second insert is refused and leaves the old value in place; hash_jam below overwrites it.
  EXPECT_STREQ(hash_insert(t, "abc", &b), "exists");
  EXPECT_EQ(hash_find(t, "abc"), &a);
  EXPECT_EQ(hash_jam(t, "abc", &b), nullptr);
  EXPECT_EQ(hash_find(t, "abc"), &b);
  EXPECT_EQ(hash_replace(t, "abc", &c), &b);
  // Replacing a missing key returns null and does not add it.
  EXPECT_EQ(hash_replace(t, "nothere", &c), nullptr);
  EXPECT_EQ(hash_find(t, "nothere"), nullptr);
  EXPECT_EQ(hash_find_n(t, "abcdef", 3), &c);
  EXPECT_EQ(hash_find_n(t, "abcdef", 4), nullptr);
  EXPECT_EQ(hash_delete(t, "abc", 0), &c);
  EXPECT_EQ(hash_find(t, "abc"), nullptr);
  hash_die(t);
}

TEST(HashTest, SizesAndSignedBytes) {
  set_smithy_hash_table_size(5000);
  asm_hash_table *t = hash_new();
  // The requested size is mapped to a supported one: 5000 goes up to 8599, 100000 is held to
  // 65537, and 0 becomes 1021.
  EXPECT_EQ(hash_bucket_count(t), 8599u);
  hash_die(t);
  set_smithy_hash_table_size(100000);
  t = hash_new();
  EXPECT_EQ(hash_bucket_count(t), 65537u);
  hash_die(t);
  set_smithy_hash_table_size(0);
  t = hash_new();
  EXPECT_EQ(hash_bucket_count(t), 1021u);
  int x = 1, y = 2;
  // Bytes above 0x7f are negative where char is signed; keys differing only in such a byte must
  // stay distinct.
  hash_insert(t, "\xe9t\xe9", &x);
  hash_insert(t, "\xe9t\xea", &y);
  EXPECT_EQ(hash_find(t, "\xe9t\xe9"), &x);
  EXPECT_EQ(hash_find(t, "\xe9t\xea"), &y);
  hash_die(t);
  set_smithy_hash_table_size(65537);
}

std::vector<std::string> order;
void record(const char *key, void *) { order.push_back(key); }

TEST(HashTest, FoundEntriesMoveToTheFrontOfTheirChain) {
  asm_hash_table *t = hash_new_sized(1);
  int v = 0;
  hash_insert(t, "one", &v);
  hash_insert(t, "two", &v);
  order.clear();
  hash_traverse(t, record);
  EXPECT_EQ(order, (std::vector<std::string>{"two", "one"}));
  // Called for its side effect: the lookup itself reorders the chain.
  hash_find(t, "one");
  order.clear();
  hash_traverse(t, record);
  EXPECT_EQ(order, (std::vector<std::string>{"one", "two"}));
  hash_die(t);
}

TEST(HashTest, TablesGrowAndKeepEveryEntry) {
  asm_hash_table *t = hash_new_sized(3);
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("sym" + std::to_string(i));
  // The stored values point into keys, so the vector must be complete before the first insert; a
  // later push_back could move its strings.
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(hash_insert(t, keys[i].c_str(), &keys[i]), nullptr);
  EXPECT_GE(hash_bucket_count(t), 2500u);
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(hash_find(t, keys[i].c_str()), &keys[i]);
  EXPECT_EQ(hash_delete(t, "sym17", 0), &keys[17]);
  EXPECT_EQ(hash_find(t, "sym17"), nullptr);
  hash_die(t);
}

}  // namespace
