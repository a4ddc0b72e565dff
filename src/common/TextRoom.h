#pragma once
// Room for the text of a value made on the fly, for the number and date forms
// that the model and the grids make for every cell.
#include <QtGlobal>

#include <memory>

namespace velaris {

// Room for a value's text made on the fly: on the stack, on the heap when the
// text is long. Each take gives room for a new text; what it held is lost.
template <typename Char> class TTextRoom
{
public:
    TTextRoom() = default;
    TTextRoom(const TTextRoom &) = delete;
    TTextRoom &operator=(const TTextRoom &) = delete;
    Char *take(qsizetype size)
    {
        if (size <= kLocal)
            return m_local;
        if (size > m_heapSize) {
            m_heap = std::make_unique_for_overwrite<Char[]>(size_t(size));
            m_heapSize = size;
        }
        return m_heap.get();
    }

private:
    static constexpr qsizetype kLocal = 64;
    Char m_local[kLocal];
    std::unique_ptr<Char[]> m_heap;
    qsizetype m_heapSize = 0;
};

} // namespace velaris
