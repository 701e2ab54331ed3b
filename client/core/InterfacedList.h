// The client's generic list of interface references (IList<T>), made by Core::NewList<T>.
#pragma once

#include "client/core/Error.h"
#include "client/core/Interfaces.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace qax {

template <class T> class TInterfacedList final : public IList<T>
{
public:
    // The enumerator gets a copy of FList as it is now, so later Add, Delete or SetItem calls are
    // not seen by it.
    std::unique_ptr<IEnumerator<T>> GetEnumerator() override { return std::make_unique<Enumerator>(FList); }

    int32_t Add(const T& Item) override
    {
        FList.push_back(Item);
        return static_cast<int32_t>(FList.size() - 1);
    }

    int32_t Count() override { return static_cast<int32_t>(FList.size()); }

    void Clear() override { FList.clear(); }

    void Delete(int32_t Index) override
    {
        // Delete and SetItem accept 0..Count-1, while Insert passes Count+1 as the limit, so Index
        // == Count appends.
        checkIndex(Index, Count());
        FList.erase(FList.begin() + Index);
    }

    void Remove(const T& Item) override
    {
        // Only the first equal item is removed; for shared_ptr items equality compares the
        // pointers.
        const auto it = std::find(FList.begin(), FList.end(), Item);
        if (it == FList.end()) {
            throw Error(QStringLiteral("Can not delete. Item not found in list."));
        }
        FList.erase(it);
    }

    void Insert(int32_t Index, const T& Item) override
    {
        checkIndex(Index, Count() + 1);
        FList.insert(FList.begin() + Index, Item);
    }

    T GetItem(int32_t Index) override
    {
        // Unlike Delete and SetItem, an out-of-range read gives an empty T instead of throwing.
        if (Index < 0 || Index >= Count()) {
            return T();
        }
        return FList[static_cast<size_t>(Index)];
    }

    int32_t IndexOf(const T& Item) override
    {
        const auto it = std::find(FList.begin(), FList.end(), Item);
        return it == FList.end() ? -1 : static_cast<int32_t>(it - FList.begin());
    }

    void SetItem(int32_t Index, const T& Item) override
    {
        checkIndex(Index, Count());
        FList[static_cast<size_t>(Index)] = Item;
    }

private:
    // Walks a snapshot, so changing the list while enumerating cannot invalidate it.
    class Enumerator final : public IEnumerator<T>
    {
    public:
        explicit Enumerator(std::vector<T> items)
            : m_items(std::move(items))
        {}

        bool MoveNext() override
        {
            if (m_next >= m_items.size()) {
                return false;
            }
            // Example with two items: MoveNext sets current to 0, then 1, and a third call returns
            // false with current left at 1.
            m_current = m_next++;
            return true;
        }

        T GetCurrent() const override { return m_current < m_items.size() ? m_items[m_current] : T(); }

    private:
        std::vector<T> m_items;
        size_t m_next = 0;
        // Starts past any index, so GetCurrent before the first MoveNext gives an empty T.
        size_t m_current = static_cast<size_t>(-1);
    };

    static void checkIndex(int32_t index, int32_t limit)
    {
        if (index < 0 || index >= limit) {
            throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
        }
    }

    std::vector<T> FList;
};

} // namespace qax
