#include "personal/skin_builtin.h"

namespace {

// Generated from the page's default-skin picture (cmake/20-skin-builtin.cmake).
constexpr unsigned char kBuiltinSkinPng[] = {
#include "personal/builtin_skin_png.inc"
};

}  // namespace

std::string_view builtin_skin_png() {
    return {reinterpret_cast<const char*>(kBuiltinSkinPng), sizeof kBuiltinSkinPng};
}
