#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vorlet::Templating {

// The text a render writes, piece by piece. Appending copies the characters and nothing else;
// the buffer grows by doubling. take() hands the text over without a copy.
class OutputBuffer final
{
public:
    OutputBuffer() = default;
    OutputBuffer(const OutputBuffer &) = delete;
    OutputBuffer &operator=(const OutputBuffer &) = delete;
    OutputBuffer(OutputBuffer &&other) noexcept { swap(other); }
    OutputBuffer &operator=(OutputBuffer &&other) noexcept
    {
        OutputBuffer moved(std::move(other));
        swap(moved);
        return *this;
    }

    qsizetype size() const { return m_size; }

    // Room for `capacity` characters in all, so that writing up to there never moves the text.
    void reserve(qsizetype capacity)
    {
        if (capacity > m_text.size())
            grow(capacity - m_size);
    }

    void append(QStringView text)
    {
        const qsizetype length = text.size();
        if (length == 0)
            return;
        if (length > m_text.size() - m_size)
            grow(length);
        std::memcpy(m_data + m_size, text.utf16(), size_t(length) * sizeof(char16_t));
        m_size += length;
    }

    // The text written so far; the buffer is empty afterwards.
    QString take()
    {
        m_text.truncate(m_size);
        // Room made ahead for a much longer text than came is given back: the text may be kept
        // for a while, and it should never hold more than twice its length.
        if (m_text.capacity() > 2 * m_size + 4096)
            m_text.squeeze();
        QString text = std::move(m_text);
        m_text = QString();
        m_data = nullptr;
        m_size = 0;
        return text;
    }

    void swap(OutputBuffer &other) noexcept
    {
        m_text.swap(other.m_text);
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
    }

private:
    // Room for `more` characters after the written ones: at least twice the room of before.
    void grow(qsizetype more)
    {
        qsizetype capacity = std::max<qsizetype>(m_text.size() * 2, 256);
        if (capacity - m_size < more)
            capacity = m_size + more;
        // Reserving reallocates in place where it can (a large block is remapped, not copied)
        // and to the exact size; the characters past m_size are left as they come.
        m_text.reserve(capacity);
        m_text.resize(capacity);
        m_data = reinterpret_cast<char16_t *>(m_text.data());
    }

    QString m_text;            // as long as the capacity; only the first m_size are written
    char16_t *m_data = nullptr; // m_text's characters, never shared
    qsizetype m_size = 0;
};

} // namespace Vorlet::Templating
