/*
 * Checks, outside Windows, that protected data reads back only with the key file it was made with.
 * The tests protect a secret into a temporary folder, then alter the blob or protection.key and
 * read again. On Windows one skipped test takes their place.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

TEST(DataProtection, PosixOnly) {
    GTEST_SKIP() << "not on Windows: the key file and its modes are the POSIX protection; DPAPI is tested in win32_test.cpp";
}
#else
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/data_protection.hpp"
#include "support/test_env.hpp"
#include "util/files.hpp"
#include "util/token.hpp"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

TEST(DataProtection, RoundTripsWithoutPlainTextAndKeepsTheKeyPrivate) {
    // The test never creates this inner folder itself, so the 0700 checked below is the mode
    // protect_data gave it.
    const fs::path keys = testing::make_temp_dir("keys") / "keys";
    const std::string secret = "SESSDATA=abc%2C123; bili_jct=xyz; 中文";
    const std::string blob = platform::protect_data(secret, keys);
    EXPECT_EQ(blob.find("SESSDATA"), std::string::npos);
    EXPECT_NE(blob, platform::protect_data(secret, keys));  // fresh nonce each time
    EXPECT_EQ(platform::unprotect_data(blob, keys), secret);
    // An empty secret must come back as a present, empty string, distinct from the missing value a
    // failed read gives.
    EXPECT_EQ(platform::unprotect_data(platform::protect_data("", keys), keys), "");

    struct stat info {};
    ASSERT_EQ(::stat(keys.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((keys / "protection.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(DataProtection, AnotherKeyOrDamagedBlobReadsAsNothing) {
    const fs::path keys = testing::make_temp_dir("keys");
    const std::string blob = platform::protect_data("cookie", keys);

    std::string flipped = blob;
    flipped[flipped.size() / 2] ^= 0x01;
    // Garbled text would count as a value here, so a single changed bit has to be detected, not
    // merely decrypted differently.
    EXPECT_FALSE(platform::unprotect_data(flipped, keys));
    EXPECT_FALSE(platform::unprotect_data(blob.substr(0, 10), keys));
    EXPECT_FALSE(platform::unprotect_data("", keys));

    // Another user's (or machine's) key: same blob, different key file.
    files::write(keys / "protection.key", random_bytes(32));
    EXPECT_FALSE(platform::unprotect_data(blob, keys));
    // No key at all.
    fs::remove(keys / "protection.key");
    EXPECT_FALSE(platform::unprotect_data(blob, keys));
    // A damaged key is replaced on the next protection, which then works again.
    files::write(keys / "protection.key", "short");
    const std::string again = platform::protect_data("cookie", keys);
    // Only the new blob is read back, since the key behind the first one is gone.
    EXPECT_EQ(platform::unprotect_data(again, keys), "cookie");
}

}  // namespace
}  // namespace orvanta
#endif
