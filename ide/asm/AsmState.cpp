/*
 * Linear symbol lookup: the first entry with the name gives its offset, else nothing.
 */
#include "AsmState.h"

namespace zelkor {

std::optional<uint16_t> SymbolList::find(std::string_view name) const
{
    for (const Symbol &s : entries_)
        if (s.name == name)
            return s.offset;
    return std::nullopt;
}

}  // namespace zelkor
