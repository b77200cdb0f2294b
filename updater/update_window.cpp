/*
 * Provides the two views an update run reports through: a Qt window and terminal output.
 * UpdateWindow lays out a step label, a status line, a progress bar and a cancel button. Both the
 * button and closing the window only set the shared cancel flag, which the run polls, until Done
 * makes closing a plain close. TerminalView logs each step and prints download progress to stderr,
 * in tenths.
 */
#include "updater/update_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>

#include "updater/shown_text.h"

namespace zorva {

UpdateWindow::UpdateWindow(std::atomic<bool>* cancel) : m_cancel(cancel) {
  setWindowTitle(QString::fromUtf8("Zorva 更新"));
  setFixedWidth(420);
  auto* layout = new QVBoxLayout(this);
  m_step = new QLabel(this);
  m_step->setWordWrap(true);
  m_statusLabel = new QLabel(this);
  m_bar = new QProgressBar(this);
  m_bar->setTextVisible(false);
  m_cancelButton = new QPushButton(QString::fromUtf8("取消"), this);
  layout->addWidget(m_step);
  layout->addWidget(m_statusLabel);
  layout->addWidget(m_bar);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(m_cancelButton);
  layout->addLayout(row);
  // The label and bar are wrapped here so the window can return them from its Status and Progress
  // views.
  m_status = std::make_unique<LabelStatusWindow>(m_statusLabel);
  m_progress = std::make_unique<WidgetProgressBar>(m_bar);
  // Space cancels straight away: the button is the only thing to press.
  m_cancelButton->setFocus();
  connect(m_cancelButton, &QPushButton::clicked, this, [this] {
    // This only raises the flag; the run stops at its next check and rolls back, and the button
    // stays disabled so the flag is not set twice.
    m_cancel->store(true);
    m_cancelButton->setEnabled(false);
    m_step->setText(QString::fromUtf8("正在取消……"));
  });
}

UpdateWindow::~UpdateWindow() = default;

void UpdateWindow::ShowStep(const std::string& text) {
  // The text is escaped once, and the same escaped text is both logged and shown.
  const std::string shown = ShownMessage(text);
  qInfo("%s", shown.c_str());
  m_step->setText(QString::fromStdString(shown));
  // repaint draws now, instead of waiting for the event loop, while the run is busy between pumps.
  m_step->repaint();
}

void UpdateWindow::ShowCentred() {
  // The size is settled first, so the centring below uses the final width and height.
  adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
  show();
}

void UpdateWindow::Done() {
  // Until this is called, every close request is turned into a cancel.
  m_done = true;
  m_cancelButton->setEnabled(false);
}

void UpdateWindow::ShowResult(const std::string& text) {
  m_step->setText(QString::fromStdString(ShownMessage(text)));
  // The transfer's line and bar have nothing more to say.
  m_statusLabel->hide();
  m_bar->hide();
  m_step->repaint();
}

void UpdateWindow::closeEvent(QCloseEvent* event) {
  // Once the run is over, closing only closes.
  if (m_done) {
    event->accept();
    return;
  }
  // Closing is cancelling; the window goes when the run has undone its work.
  m_cancel->store(true);
  m_cancelButton->setEnabled(false);
  // Ignoring the event keeps the window open while the run undoes its work.
  event->ignore();
}

void TerminalView::ShowStep(const std::string& text) {
  qInfo("%s", ShownMessage(text).c_str());
  // Resetting the shown tenth lets the next download print its progress again from the start.
  m_shownTenth = -1;
}

void TerminalView::SetRange32(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
  m_shownTenth = -1;
}

void TerminalView::SetPos(int pos) {
  m_pos = pos;
  // An empty or inverted range prints nothing.
  if (m_upper <= m_lower) return;
  // Progress is capped at the range. With lower 0, upper 200 and pos 130, 1300/200 gives tenth 6,
  // printed as "60%", and a pos past upper prints "100%".
  const long long done = std::min<long long>(pos - m_lower, m_upper - m_lower);
  const int tenth = static_cast<int>(done * 10 / (m_upper - m_lower));
  // A line is printed only when the tenth changes, so at most about eleven lines appear per range.
  if (tenth == m_shownTenth) return;
  m_shownTenth = tenth;
  std::fprintf(stderr, "  %d%%\n", tenth * 10);
}

}  // namespace zorva
