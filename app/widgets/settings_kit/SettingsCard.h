#pragma once

#include <QWidget>

class QVBoxLayout;

namespace app {

// A rounded settings card around a column of the caller's views.
class SettingsCard : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsCard(bool desktop, QWidget* parent = nullptr);
  QVBoxLayout* column() const { return column_; }
  bool isDesktop() const { return desktop_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool desktop_;
  QVBoxLayout* column_;
};

// A section header: upper case, small, dimmed and slightly spaced.
QWidget* makeSettingsSectionHeader(const QString& text, bool desktop, QWidget* parent);

}  // namespace app
