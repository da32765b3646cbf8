#pragma once

#include <QString>

#include <optional>

namespace Vorlet::Render {

// A site's own snippets for the head and the start and end of the body of every page; each is
// used only when its flag is present and true and its code is present.
struct CustomCode
{
    std::optional<bool> headEnabled;
    std::optional<QString> head;
    std::optional<bool> bodyStartEnabled;
    std::optional<QString> bodyStart;
    std::optional<bool> bodyEndEnabled;
    std::optional<QString> bodyEnd;
    friend bool operator==(const CustomCode &, const CustomCode &) = default;
};

} // namespace Vorlet::Render
