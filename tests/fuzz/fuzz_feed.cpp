// Feeds of followed sites (RSS, Atom, JSON Feed) and the dates they give, as the reader takes
// them.
#include "fuzzing.h"

#include <following/feeddate.h>
#include <following/feeddocument.h>

using namespace Vorlet::Following;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Fuzzing::bytes(data, size);
    if (const auto feed = FeedDocument::parse(input)) {
        (void)feed->summary();
        if (feed->items) {
            for (const FeedDocument::Item &item : *feed->items)
                Fuzzing::require(!item.date || item.date->isValid(), "an item with an invalid date");
        }
    }
    const QString text = QString::fromUtf8(input.left(256));
    (void)FeedDate::fromRfc822OrRfc3339(text);
    (void)FeedDate::fromRfc3339OrRfc822(text);
    return 0;
}
