#include "htmltree.h"

#include <gumbo.h>

#include <algorithm>
#include <cassert>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <errno.h>
#include <time.h>

namespace Vorlet::Render {

namespace {

// The processor time of the calling thread: what the parse itself has done, not the time it
// waited for a processor, so an ordinary page does not run out of time on a busy machine.
struct ThreadCpuClock
{
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;
    static time_point now() noexcept
    {
        timespec spent{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
        return time_point(std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec));
    }
};
using Clock = ThreadCpuClock;

// Every block gumbo takes sits in one list, so that a parse given up halfway, whose tree gumbo
// can no longer walk, is freed all the same.
struct alignas(std::max_align_t) Block
{
    Block *previous;
    Block *next;
    std::size_t size;
};

} // namespace

struct HtmlTree::Arena
{
    Block *blocks = nullptr;
    qint64 live = 0;
    qint64 peak = 0;
    qint64 maxBytes = 0;
    Clock::time_point deadline;
    unsigned calls = 0;
    std::jmp_buf escape;

    ~Arena()
    {
        while (blocks) {
            Block *next = blocks->next;
            std::free(blocks);
            blocks = next;
        }
    }
};

// The parse running on this thread, if any.
static thread_local HtmlTree::Arena *parsing = nullptr;

} // namespace Vorlet::Render

// Debian's gumbo keeps its assertions, and some markup (a CDATA section with text after it, in
// an SVG title inside a table) fails one and aborts the whole program: a page or feed from
// anyone could end the application. An assertion failing inside a parse leaves that parse the
// way an exhausted budget does, and the markup is refused; any other keeps the C library's
// message and abort. Programs that link this file resolve gumbo's calls here.
extern "C" void __assert_fail(const char *assertion, const char *file, unsigned int line,
                              const char *function) noexcept
{
    if (Vorlet::Render::HtmlTree::Arena *arena = Vorlet::Render::parsing) {
        Vorlet::Render::parsing = nullptr;
        std::longjmp(arena->escape, 1);
    }
    std::fprintf(stderr, "%s: %s:%u: %s%sAssertion `%s' failed.\n", program_invocation_short_name, file, line,
                 function ? function : "", function ? ": " : "", assertion);
    std::fflush(stderr);
    std::abort();
}

namespace Vorlet::Render {

// gumbo's allocator. Going over the budget leaves the parse by longjmp: only gumbo's C frames
// and this function, which holds nothing to destroy, are skipped.
static void *allocate(void *userdata, std::size_t size)
{
    auto *arena = static_cast<HtmlTree::Arena *>(userdata);
    if (arena->live + qint64(size) > arena->maxBytes || ((++arena->calls & 31) == 0 && Clock::now() > arena->deadline))
        std::longjmp(arena->escape, 1);
    auto *block = static_cast<Block *>(std::malloc(sizeof(Block) + size));
    if (!block)
        std::longjmp(arena->escape, 1);
    block->previous = nullptr;
    block->next = arena->blocks;
    block->size = size;
    if (arena->blocks)
        arena->blocks->previous = block;
    arena->blocks = block;
    arena->live += qint64(size);
    if (arena->live > arena->peak)
        arena->peak = arena->live;
    return block + 1;
}

static void deallocate(void *userdata, void *pointer)
{
    if (!pointer)
        return;
    auto *arena = static_cast<HtmlTree::Arena *>(userdata);
    Block *block = static_cast<Block *>(pointer) - 1;
    if (block->previous)
        block->previous->next = block->next;
    else
        arena->blocks = block->next;
    if (block->next)
        block->next->previous = block->previous;
    arena->live -= qint64(block->size);
    std::free(block);
}

// The depth of the deepest element, walked without recursion; stops early above `limit`.
static int depthOf(const GumboNode *root, int limit)
{
    struct Step
    {
        const GumboNode *node;
        int depth;
    };
    std::vector<Step> stack{{root, 0}};
    int deepest = 0;
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, step.depth);
        if (deepest > limit)
            return deepest;
        const GumboNode *node = step.node;
        const GumboVector *children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT)
            children = &node->v.document.children;
        else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE)
            children = &node->v.element.children;
        if (!children)
            continue;
        for (unsigned int i = 0; i < children->length; ++i)
            stack.push_back({static_cast<const GumboNode *>(children->data[i]), step.depth + 1});
    }
    return deepest;
}

HtmlTree::HtmlTree() : m_arena(std::make_unique<Arena>()) {}

HtmlTree::~HtmlTree() = default; // the arena frees the tree with every other block

HtmlTree::Budget HtmlTree::budgetFor(qsizetype textBytes)
{
    Budget budget;
    budget.maxBytes = baseBytes + bytesPerInputByte * qint64(textBytes);
    budget.maxTime = baseTime + std::chrono::milliseconds(qint64(textBytes) / bytesPerMillisecond);
    budget.maxDepth = maxDepth;
    return budget;
}

std::unique_ptr<HtmlTree> HtmlTree::parse(QByteArray utf8)
{
    const Budget budget = budgetFor(utf8.size());
    return parse(std::move(utf8), budget);
}

std::unique_ptr<HtmlTree> HtmlTree::parse(QByteArray utf8, const Budget &budget)
{
    std::unique_ptr<HtmlTree> tree(new HtmlTree);
    tree->m_utf8 = std::move(utf8);
    Arena *arena = tree->m_arena.get();
    arena->maxBytes = budget.maxBytes;
    arena->deadline = Clock::now() + budget.maxTime;
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &allocate;
    options.deallocator = &deallocate;
    options.userdata = arena;
    options.max_errors = 0; // nothing here reads them
    // Nothing of this frame changes between setjmp and a longjmp but through `arena`, which
    // points to memory of its own.
    if (setjmp(arena->escape) != 0) {
        parsing = nullptr;
        return nullptr;
    }
    parsing = arena;
    GumboOutput *output = gumbo_parse_with_options(&options, tree->m_utf8.constData(), std::size_t(tree->m_utf8.size()));
    parsing = nullptr;
    if (!output || !output->document || depthOf(output->document, budget.maxDepth) > budget.maxDepth)
        return nullptr;
    tree->m_output = output;
    return tree;
}

const GumboNode *HtmlTree::document() const
{
    return m_output->document;
}

const GumboNode *HtmlTree::root() const
{
    return m_output->root;
}

qint64 HtmlTree::peakBytes() const
{
    return m_arena->peak;
}

} // namespace Vorlet::Render
