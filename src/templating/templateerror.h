#pragma once

#include <platform/result.h>

#include <QString>

#include <tl/expected.hpp>

namespace Vorlet::Templating {

// Why a template could not be rendered. Every failure of the engine reaches the caller as one
// TemplateError; nothing is thrown.
struct TemplateError
{
    enum class Kind {
        TemplateNotFound, // no such template, or a name the loader refuses
        Syntax,           // the text is not a valid template
        Filter,           // a filter failed on its value or arguments
        Render,           // a value of the wrong kind met a tag (`for` over a number)
        LimitExceeded,    // too deep includes or extends, too many loop turns, too much output
    };

    Kind kind = Kind::Render;
    QString templateName; // the template in which it happened
    int line = 0;         // 1-based line in that template; 0 when no line applies
    QString message;      // what went wrong, one sentence without the place

    // "blog.html, line 3: Unknown tag \"fro\"." (the place omitted where unknown).
    QString toString() const;
    // The program-wide error: TemplateNotFound becomes NotFound, Syntax Parse, the rest Invalid;
    // the message is toString().
    Vorlet::Error toError() const;

    friend bool operator==(const TemplateError &, const TemplateError &) = default;
};

template<typename T>
using TemplateResult = tl::expected<T, TemplateError>;

} // namespace Vorlet::Templating
