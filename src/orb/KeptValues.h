#pragma once

#include <cstddef>
#include <map>
#include <utility>

namespace pelu::orb {

// Values made once and kept for the keys in use: pictures and measures that stay the same while
// what they are made from does. When `most` are kept, the next new key starts afresh. For one
// thread; a reference returned stays valid until the next new key.
template <class Key, class Value> class KeptValues {
public:
    explicit KeptValues(std::size_t most) : most_(most) {}

    template <class Make> const Value& get(const Key& key, Make make) {
        const auto found = kept_.find(key);
        if (found != kept_.end())
            return found->second;
        if (kept_.size() >= most_)
            kept_.clear();
        return kept_.emplace(key, make()).first->second;
    }

private:
    std::size_t most_;
    std::map<Key, Value> kept_;
};

} // namespace pelu::orb
