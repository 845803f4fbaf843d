#pragma once

// The one-shot timer the dial process waits with between attempts. The
// program uses QTimer; tests put in one they fire by hand, so no test waits
// out the redial delay.

#include <QTimer>

#include <functional>

class TDialTimer
{
public:
    virtual ~TDialTimer() = default;
    // Calls fire once after ms, unless stopped first; a new Start replaces
    // the pending one.
    virtual void Start(int ms, std::function<void()> fire) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

class TQtDialTimer : public TDialTimer
{
public:
    TQtDialTimer();
    void Start(int ms, std::function<void()> fire) override;
    void Stop() override { m_timer.stop(); }
    bool Active() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};
