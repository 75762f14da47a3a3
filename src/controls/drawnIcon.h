#pragma once

#include <QIcon>
#include <functional>

class QPainter;

// An icon drawn in code on a transparent square of the given side, antialiased.
QIcon drawnIcon(int side, const std::function<void(QPainter&)>& draw);
