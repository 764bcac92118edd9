// The registry layer against the in-memory registry and, in the Windows
// build, against the system's registry (a scratch key under HKEY_CURRENT_USER
// removed in TearDown): both must keep the same rules.
#include "os/registry/registry.h"

#include <gtest/gtest.h>

#include <random>

namespace os {
namespace {

std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

struct Backend {
    const char* name;
    bool system;
};

class RegistryTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (GetParam().system) {
            registry_ = &systemRegistry();
        } else {
            memory_ = makeMemoryRegistry();
            registry_ = memory_.get();
        }
        std::random_device random;
        base_ = "Software\\TirvalenLabTest\\" + std::to_string(random());
    }
    void TearDown() override {
        for (auto path = created_.rbegin(); path != created_.rend(); ++path) {
            (void)registry_->deleteKey(RegistryHive::currentUser, *path);
        }
        (void)registry_->deleteKey(RegistryHive::currentUser, base_);
        (void)registry_->deleteKey(RegistryHive::currentUser, "Software\\TirvalenLabTest");
    }
    std::unique_ptr<RegistryKey> create(const std::string& sub) {
        created_.push_back(base_ + sub);
        auto key = registry_->createKey(RegistryHive::currentUser, base_ + sub);
        EXPECT_TRUE(key.ok()) << key.error().text;
        return key ? std::move(key.value()) : nullptr;
    }

    std::unique_ptr<Registry> memory_;
    Registry* registry_ = nullptr;
    std::string base_;
    std::vector<std::string> created_;
};

// Strings are stored as UTF-16 with their NUL and read back the same; DWORDs
// as four bytes, least significant first.
TEST_P(RegistryTest, WritesStringsAndDwordsAsStored) {
    auto key = create("");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeString("Name", "Aβ").ok());
    ASSERT_TRUE(key->writeDword("Number", 0x01020304u).ok());
    auto text = key->readValue("Name");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value().type, regSz);
    EXPECT_EQ(text.value().data, bytes({'A', 0, 0xB2, 0x03, 0, 0}));
    auto number = key->readValue("number");  // value names ignore letter case
    ASSERT_TRUE(number.ok());
    EXPECT_EQ(number.value().type, regDword);
    EXPECT_EQ(number.value().data, bytes({4, 3, 2, 1}));
    EXPECT_EQ(key->readString("Name").value(), "Aβ");
}

// String reads: both string types as stored, up to the first NUL; a missing
// terminator is tolerated and an odd last byte dropped; other types and
// missing values fail.
TEST_P(RegistryTest, ReadsStringValuesWithTypeAndTerminatorChecks) {
    auto key = create("");
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeValue("Expand", {regExpandSz, bytes({'%', 0, 'X', 0, '%', 0, 0, 0})}).ok());
    ASSERT_TRUE(key->writeValue("Embedded", {regSz, bytes({'a', 0, 0, 0, 'b', 0, 0, 0})}).ok());
    ASSERT_TRUE(key->writeValue("Unterminated", {regSz, bytes({'a', 0, 'b', 0})}).ok());
    ASSERT_TRUE(key->writeValue("Odd", {regSz, bytes({'a', 0, 'b'})}).ok());
    ASSERT_TRUE(key->writeValue("OddExpand", {regExpandSz, bytes({'%', 0, 0xB2, 0x03, 'c'})}).ok());
    ASSERT_TRUE(key->writeValue("Binary", {3, bytes({'a', 0, 0, 0})}).ok());
    ASSERT_TRUE(key->writeDword("Dword", 7).ok());
    ASSERT_TRUE(key->writeValue("Empty", {regSz, {}}).ok());

    EXPECT_EQ(key->readString("Expand").value(), "%X%");
    EXPECT_EQ(key->readString("Embedded").value(), "a");
    EXPECT_EQ(key->readString("Unterminated").value(), "ab");
    EXPECT_EQ(key->readString("Empty").value(), "");
    EXPECT_EQ(key->readString("Odd").value(), "a");
    EXPECT_EQ(key->readString("OddExpand").value(), "%β");
    for (const char* name : {"Binary", "Dword"}) {
        SCOPED_TRACE(name);
        auto read = key->readString(name);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, 13u);
    }
    auto missing = key->readString("Missing");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, 2u);
}

// A key with subkeys is not deleted; an existing key is opened by create with
// its values; missing keys fail to open and to delete.
TEST_P(RegistryTest, KeyLifecycle) {
    {
        auto key = create("\\Parent");
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->writeString("Kept", "yes").ok());
        ASSERT_TRUE(create("\\Parent\\Child"));
    }
    EXPECT_FALSE(registry_->deleteKey(RegistryHive::currentUser, base_ + "\\Parent").ok());
    auto reopened = registry_->createKey(RegistryHive::currentUser, base_ + "\\PARENT");
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(reopened.value()->readString("Kept").value(), "yes");
    reopened.value().reset();

    EXPECT_TRUE(registry_->deleteKey(RegistryHive::currentUser, base_ + "\\Parent\\Child").ok());
    EXPECT_TRUE(registry_->deleteKey(RegistryHive::currentUser, base_ + "\\Parent").ok());
    auto gone = registry_->openKey(RegistryHive::currentUser, base_ + "\\Parent", KeyAccess::queryValue);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code, 2u);
    EXPECT_EQ(registry_->deleteKey(RegistryHive::currentUser, base_ + "\\Parent").error().code, 2u);
    // The hives are separate.
    EXPECT_FALSE(registry_->openKey(RegistryHive::localMachine, base_, KeyAccess::queryValue).ok());
}

// The seam: registry() answers the substitute until reset.
TEST(RegistrySeam, SubstituteAndRestore) {
    auto memory = makeMemoryRegistry();
    setRegistryForTesting(memory.get());
    EXPECT_EQ(&registry(), memory.get());
    setRegistryForTesting(nullptr);
    EXPECT_EQ(&registry(), &systemRegistry());
    EXPECT_EQ(hiveName(RegistryHive::localMachine), "HKEY_LOCAL_MACHINE");
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Backends, RegistryTest, ::testing::Values(Backend{"memory", false}, Backend{"system", true}),
                         [](const auto& backend) { return std::string(backend.param.name); });
#else
INSTANTIATE_TEST_SUITE_P(Backends, RegistryTest, ::testing::Values(Backend{"memory", false}),
                         [](const auto& backend) { return std::string(backend.param.name); });
#endif

}  // namespace
}  // namespace os
