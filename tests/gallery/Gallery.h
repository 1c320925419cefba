#pragma once

// The gallery: every view that matters rendered with fixture data to build/gallery/<name>.png,
// to be looked at by eye. A file in tests/gallery/ adds its renderings with a registrar at
// namespace scope; nothing else needs editing:
//
//   static gallery::Registrar about("about", [](gallery::Context& context) -> gallery::Rendering {
//       return std::make_unique<AboutView>();
//   });
//
// A widget is shown at the registrar's size (else the size it gave itself, else its size hint), given a moment to lay out and paint,
// and grabbed; a pixmap is written as it is.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tandril::gallery {

using Rendering = std::variant<std::unique_ptr<QWidget>, QPixmap>;

// What a rendering may use: a temporary folder of its own (user defaults already point into
// it) and the test dependencies.
struct Context {
    QTemporaryDir& folder;
    QString path(const QString& name) const { return folder.filePath(name); }
};

struct Item {
    QString name;
    std::function<Rendering(Context&)> render;
    QSize size; // invalid: the widget's own size hint
};

// Every registered item, in registration order.
std::vector<Item>& items();

struct Registrar {
    Registrar(const char* name, std::function<Rendering(Context&)> render, QSize size = {})
    {
        items().push_back({QString::fromUtf8(name), std::move(render), size});
    }
};

} // namespace tandril::gallery
