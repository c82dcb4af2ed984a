// The executable resources, linked into this program as into the manager: the
// icon group IDI_ICON1, a manifest asking for the invoker's rights, and the
// version, read as Explorer reads it.

#include "check.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Copies the resource by its recorded size, since the data may hold zero bytes and need not end in
// one. A missing resource gives an empty string, which the callers' checks then report.
std::string resourceText(const wchar_t *name, const wchar_t *type)
{
    // A null module means the running program itself, so the resources must be linked into this
    // test.
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found)
        return {};
    const auto *data = static_cast<const char *>(LockResource(LoadResource(nullptr, found)));
    return std::string(data, SizeofResource(nullptr, found));
}

// The file's version information, as Explorer's file details read it.
std::vector<char> versionInformation()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    // The size is 0 when the file has no version resource. That and a failed read both end as an
    // empty vector, the one sign of failure main looks at.
    std::vector<char> information(GetFileVersionInfoSizeW(path, nullptr));
    if (information.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(information.size()), information.data()))
        information.clear();
    return information;
}

std::string versionText(std::vector<char> &information, const wchar_t *name)
{
    void *value = nullptr;
    UINT length = 0;
    // Only the string table with this exact name is searched; a string stored under another one
    // reads as empty.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(information.data(), path.c_str(), &value, &length) || length == 0)
        return {};
    // For strings the length counts characters with the terminator, so L"1.2.3" reports 6 and 5
    // are kept. The value points into information, hence the copy.
    return narrow(std::wstring(static_cast<const wchar_t *>(value), length - 1));
}

} // namespace

int main(int argc, char **argv)
{
    // Without arguments the expectations are 0 images and an empty version, which the dotted
    // numbers built below can never equal.
    const int expectedImages = argc > 1 ? std::atoi(argv[1]) : 0;
    const std::string expectedVersion = argc > 2 ? argv[2] : "";

    // An icon group starts with reserved, type (1 for icons) and the image count, 16 bits each.
    const std::string group = resourceText(L"IDI_ICON1", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    CHECK(group.size() >= 6, "icon group IDI_ICON1 present");
    if (group.size() >= 6) {
        // The fields are little-endian, low byte first: bytes 7 and 0 give 7. The casts keep a
        // byte of 128 or more from turning negative and filling the upper bits.
        const int type = static_cast<unsigned char>(group[2]) | static_cast<unsigned char>(group[3]) << 8;
        const int images = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
        CHECK(type == 1, "an icon group");
        CHECK(images == expectedImages, "images in the icon group: " + std::to_string(images));
    }

    // Resource ID 1 is where Windows looks for an executable's own manifest.
    const std::string manifest = resourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    // A plain text search: the attribute must be written with these double quotes and no spaces
    // around the equals sign.
    CHECK(manifest.find("level=\"asInvoker\"") != std::string::npos, "execution level asInvoker");
    CHECK(manifest.find("uiAccess=\"false\"") != std::string::npos, "no user-interface access");

    std::vector<char> information = versionInformation();
    CHECK(!information.empty(), "version information present");
    if (!information.empty()) {
        // Will point into information, so the vector must stay unchanged while it is used.
        VS_FIXEDFILEINFO *fixed = nullptr;
        UINT length = 0;
        CHECK(VerQueryValueW(information.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed,
              "fixed version information");
        if (fixed) {
            // Each 32-bit half packs two numbers, the earlier one in its high word. MS 0x0001000C
            // and LS 0x00030000 give "1.12.3"; the fourth number is left out of the text and must
            // be 0.
            const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + '.'
                                        + std::to_string(LOWORD(fixed->dwFileVersionMS)) + '.'
                                        + std::to_string(HIWORD(fixed->dwFileVersionLS));
            CHECK(numbers == expectedVersion && LOWORD(fixed->dwFileVersionLS) == 0, "file version " + numbers);
            CHECK(fixed->dwProductVersionMS == fixed->dwFileVersionMS && fixed->dwProductVersionLS == fixed->dwFileVersionLS,
                  "product version as the file's");
        }
        // These strings are stored apart from the fixed numbers and could disagree with them, so
        // each is compared with the expected version too.
        for (const wchar_t *name : {L"FileVersion", L"ProductVersion"}) {
            const std::string text = versionText(information, name);
            CHECK(text == expectedVersion, narrow(name) + " \"" + text + "\"");
        }
        CHECK(versionText(information, L"ProductName") == "CFD Script Manager", "product name");
    }
    return finish();
}
