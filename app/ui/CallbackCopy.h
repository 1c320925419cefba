#pragma once

#include <utility>

namespace tandril {

// Calls a copy of a stored callback. What the callback does may replace the stored one (a model
// it calls announces a change, and a view re-renders its inputs), and a std::function destroyed
// while it runs takes its captured values with it.
template <class Callback, class... Arguments>
void callCopy(const Callback& callback, Arguments&&... arguments)
{
    Callback copy = callback;
    copy(std::forward<Arguments>(arguments)...);
}

} // namespace tandril
