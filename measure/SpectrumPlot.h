// The compare window's plot: both inputs' power-averaged spectra on a
// logarithmic frequency axis (20 Hz to 24 kHz) in dB re full scale squared
// per Hz, and below them their difference (Input 1 minus Input 2) in dB.
// Drawn with QPainter. Window thread only.
#pragma once

#include <QWidget>

#include <vector>

class TSpectrumPlot : public QWidget {
    Q_OBJECT
public:
    explicit TSpectrumPlot(QWidget *parent = nullptr);

    // The two spectral densities (full scale squared per Hz at bin k, k
    // times `binHz`); either may be empty (not measured). Repaints.
    void SetSpectra(std::vector<double> input1, std::vector<double> input2, double binHz);
    void Clear();

    static constexpr double kLowHz = 20.0;
    static constexpr double kHighHz = 24000.0;

    QSize sizeHint() const override { return {640, 360}; }
    QSize minimumSizeHint() const override { return {360, 240}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<double> FSpectra[2];
    double FBinHz = 0;
};
