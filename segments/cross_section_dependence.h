// Pesaran's CD statistic of cross-sectional dependence in a panel's residuals (Pesaran 2004,
// "General diagnostic tests for cross section dependence in panels"; the unbalanced form of
// Pesaran 2015, Econometric Reviews 34:1089-1117):
//   CD = sqrt(2 / (P)) * sum_{i<j} sqrt(T_ij) rho_ij   (P the pairs counted; M (M - 1) / 2)
// rho_ij the correlation of units i and j over the T_ij periods both are observed (each unit's
// mean over those periods taken out), standard normal under no cross-sectional dependence.
// A balanced panel takes the O(M T) form: with u_it unit i's demeaned residuals over its norm,
// sum_{i<j} rho_ij = (sum_t (sum_i u_it)^2 - sum_{i,t} u_it^2) / 2; an unbalanced one the pairs,
// O(M^2 T). Pairs with fewer than 3 common periods, or a unit constant over them, are not
// counted (P fewer).
#ifndef PANELBRK_SEGMENTS_CROSS_SECTION_DEPENDENCE_H
#define PANELBRK_SEGMENTS_CROSS_SECTION_DEPENDENCE_H

#include <vector>

namespace panelbrk {
namespace segments {

struct CrossSectionDependence {
    double statistic = 0.0;    // NaN when no pair is counted
    double pValue = 1.0;       // two-sided, standard normal
    double pairs = 0.0;        // P
    double meanCorrelation = 0.0;   // the mean of rho_ij over the pairs counted
};

// residuals: M x T, column-major (unit fastest); observed: M x T flags or empty (every pair).
CrossSectionDependence pesaranCd(const double* residuals, int M, int T,
                                 const std::vector<unsigned char>& observed);

}  // namespace segments
}  // namespace panelbrk

#endif
