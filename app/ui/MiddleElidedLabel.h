#pragma once

#include "app/ui/ElidedLabel.h"

namespace tandril {

// A path or a name that keeps its beginning and its end when it does not fit.
class MiddleElidedLabel : public ElidedLabel {
public:
    explicit MiddleElidedLabel(const QString& text = {}, QWidget* parent = nullptr)
        : ElidedLabel(Qt::ElideMiddle, text, parent)
    {
    }
};

} // namespace tandril
