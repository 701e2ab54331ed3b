// Small helpers around GMime: one-time library set-up and ownership of its objects.
#pragma once

#include <QByteArray>
#include <QString>

#include <glib-object.h>

namespace qax::mime {

// Initialises GMime once per process; every user calls it before touching the library.
void EnsureInitialised();

// Owns one reference to a GObject.
template <class T> class GRef
{
public:
    GRef() = default;

    explicit GRef(T* object)
        : m_object(object)
    {}

    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;

    GRef(GRef&& other) noexcept
        : m_object(other.m_object)
    {
        other.m_object = nullptr;
    }

    GRef& operator=(GRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }

    ~GRef() { reset(); }

    void reset()
    {
        if (m_object != nullptr) {
            g_object_unref(m_object);
            m_object = nullptr;
        }
    }

    T* get() const { return m_object; }

    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// Text of a header as it came (folding removed) decoded from its encoded words; bytes that are not UTF-8
// are read in the client's narrow code page.
QString DecodeHeaderText(const QByteArray& raw);

// Bytes of a text part in the given charset as text; an unknown or absent charset falls back to UTF-8 when
// the bytes are valid UTF-8 and to the narrow code page otherwise.
QString DecodeCharset(const QByteArray& bytes, const QByteArray& charset);

} // namespace qax::mime
