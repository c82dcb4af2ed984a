#include "PlotPanel.h"

#include "ManagerSettings.h"
#include "ResidualFeed.h"
#include "ResidualPlot.h"

#include <QBoxLayout>
#include <QDockWidget>
#include <QMainWindow>
#include <QScreen>
#include <QToolButton>
#include <QWidget>

#include <algorithm>


PlotPanel::PlotPanel(QMainWindow *window, QBoxLayout *buttons, QWidget *before)
    : QObject(window)
    , window_(window)
{
    plot_ = new ResidualPlot;
    plot_->setObjectName(QStringLiteral("residualPlot"));
    dock_ = new QDockWidget(tr("Residuals"), window);
    dock_->setObjectName(QStringLiteral("plotDock"));
    dock_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock_->setWidget(plot_);
    window->addDockWidget(Qt::RightDockWidgetArea, dock_);
    dock_->hide();
    feed_ = new ResidualFeed(plot_, this);
    connect(feed_, &ResidualFeed::residualsFound, this, &PlotPanel::showIfWanted);
    connect(plot_, &ResidualPlot::hideRequested, this, [this] { setShown(false); });

    button_ = new QToolButton;
    button_->setObjectName(QStringLiteral("tbPlot"));
    button_->setText(tr("Plot"));
    button_->setToolTip(tr("Show the residual plot when a log has residuals"));
    button_->setCheckable(true);
    // As its neighbours: as tall, as wide at least, taken by Tab as by a click.
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button_->setFocusPolicy(before->focusPolicy());
    button_->setSizePolicy(before->sizePolicy());
    button_->setMinimumSize(before->sizeHint());
    buttons->insertWidget(buttons->indexOf(before), button_);
    wanted_ = managerSetting(QStringLiteral("plot")) != QLatin1String("hidden");
    button_->setChecked(wanted_);
    connect(button_, &QToolButton::toggled, this, &PlotPanel::setShown);
}

LogObserver *PlotPanel::feed() const
{
    return feed_;
}

void PlotPanel::setShown(bool shown)
{
    wanted_ = shown;
    {
        const QSignalBlocker quiet(button_);
        button_->setChecked(shown);
    }
    if (shown)
        showIfWanted();
    else
        dock_->hide();
    storeManagerSettings({{QStringLiteral("plot"), shown ? QStringLiteral("shown") : QStringLiteral("hidden")}});
}

void PlotPanel::showIfWanted()
{
    if (!wanted_ || plot_->isEmpty() || dock_->isVisible())
        return;
    // The first time, the window grows to make room rather than squeeze the log.
    if (!sizedFor_ && !window_->isMaximized() && !window_->isFullScreen()) {
        sizedFor_ = true;
        const QRect screenArea = window_->screen()->availableGeometry();
        const int frame = window_->frameGeometry().width() - window_->width();
        window_->resize(std::min(window_->width() + plot_->sizeHint().width(), screenArea.width() - frame),
                        window_->height());
        // Still on the screen: what no longer fits on the right moves left.
        const int overhang = window_->frameGeometry().right() - screenArea.right();
        if (overhang > 0)
            window_->move(std::max(screenArea.left(), window_->x() - overhang), window_->y());
    }
    dock_->show();
}
