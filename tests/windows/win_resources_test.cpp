// The executable resources, linked into this program as into the manager: the
// icon group IDI_ICON1 and a manifest asking for the invoker's rights.

#include "check.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string resourceText(const wchar_t *name, const wchar_t *type)
{
    HRSRC found = FindResourceW(nullptr, name, type);
    if (!found)
        return {};
    const auto *data = static_cast<const char *>(LockResource(LoadResource(nullptr, found)));
    return std::string(data, SizeofResource(nullptr, found));
}

} // namespace

int main(int argc, char **argv)
{
    const int expectedImages = argc > 1 ? std::atoi(argv[1]) : 0;

    // An icon group starts with reserved, type (1 for icons) and the image count, 16 bits each.
    const std::string group = resourceText(L"IDI_ICON1", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    CHECK(group.size() >= 6, "icon group IDI_ICON1 present");
    if (group.size() >= 6) {
        const int type = static_cast<unsigned char>(group[2]) | static_cast<unsigned char>(group[3]) << 8;
        const int images = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
        CHECK(type == 1, "an icon group");
        CHECK(images == expectedImages, "images in the icon group: " + std::to_string(images));
    }

    const std::string manifest = resourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    CHECK(manifest.find("level=\"asInvoker\"") != std::string::npos, "execution level asInvoker");
    CHECK(manifest.find("uiAccess=\"false\"") != std::string::npos, "no user-interface access");
    return finish();
}
