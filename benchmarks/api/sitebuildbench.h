#pragma once

#include <QStringList>

// bench_api --build [N ...] [--runs R]: the site build through the local API (a site update,
// POST /v0/vorlets/my/<id>, as SiteWork::modifySite runs it) beside the menu's Rebuild of the
// same site, N generated posts (1000 when none is given), R runs of each side (3), alternating,
// after one warm-up build; prints the medians, their ranges and the ratio.
int runSiteBuildBench(QStringList arguments);
