#include "app/AppEntry.h"

#include <QVBoxLayout>
#include <QWidget>

QWidget* verdalis_app_create_view(QWidget* host, int /*argc*/, char** /*argv*/) {
    auto* view = new QWidget(host);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return view;
}
