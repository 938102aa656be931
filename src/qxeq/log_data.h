// The table and polynomials of the natural logarithm behind portable_log10 (log_data.cpp says
// where the numbers come from). Internal.
#ifndef QXEQ_LOG_DATA_H
#define QXEQ_LOG_DATA_H

namespace qxeq {

struct log_data {
    double ln2hi, ln2lo; // ln 2 = ln2hi + ln2lo, ln2hi with its low 11 bits zero
    double poly[5];      // A[0..4]
    double poly1[11];    // B[0..10]
    struct {
        double invc, logc;
    } tab[128];
};

extern const log_data k_log_data;

} // namespace qxeq

#endif // QXEQ_LOG_DATA_H
