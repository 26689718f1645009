#pragma once
// Managed state: values stored once under their type and looked up by type. References stay
// valid for the life of the process; nothing is ever torn down.
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>

namespace lumaret {

class States {
 public:
  template <class T, class... Args>
  T& manage(Args&&... args) {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = values_.try_emplace(typeid(T));
    if (!fresh) throw std::logic_error(std::string("state for type '") + typeid(T).name() + "' is already being managed");
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    it->second = value;
    return *value;
  }

  template <class T>
  T& get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(typeid(T));
    if (it == values_.end()) throw std::logic_error(std::string("state() called before manage() for ") + typeid(T).name());
    return *std::static_pointer_cast<T>(it->second);
  }

  template <class T>
  T* try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second).get();
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace lumaret
