// Defaults of the main-pass function constants (the pipeline key sets them; see MaterialPipelineCache).
#ifndef SV_FC_0
#define SV_FC_0 0
#endif
#ifndef SV_FC_2
#define SV_FC_2 0
#endif
#ifndef SV_FC_4
#define SV_FC_4 0
#endif
#ifndef SV_FC_5
#define SV_FC_5 0
#endif
#ifndef SV_FC_6
#define SV_FC_6 0
#endif
#ifndef SV_FC_7
#define SV_FC_7 0
#endif
#ifndef SV_FC_8
#define SV_FC_8 0
#endif
#ifndef SV_FC_9
#define SV_FC_9 0
#endif
#ifndef SV_FC_10
#define SV_FC_10 0
#endif
#ifndef SV_FC_11
#define SV_FC_11 0
#endif
#ifndef SV_FC_12
#define SV_FC_12 0
#endif
#ifndef SV_FC_13
#define SV_FC_13 0
#endif
#ifndef SV_FC_14
#define SV_FC_14 0
#endif
#ifndef SV_FC_15
#define SV_FC_15 0
#endif
#ifndef SV_FC_16
#define SV_FC_16 0
#endif
#ifndef SV_FC_17
#define SV_FC_17 0
#endif
#ifndef SV_FC_18
#define SV_FC_18 0
#endif
#ifndef SV_FC_19
#define SV_FC_19 0
#endif
#ifndef SV_FC_20
#define SV_FC_20 0
#endif
#ifndef SV_FC_21
#define SV_FC_21 0
#endif
#ifndef SV_FC_22
#define SV_FC_22 0
#endif
#ifndef SV_FC_23
#define SV_FC_23 0
#endif
#ifndef SV_FC_24
#define SV_FC_24 0
#endif
#ifndef SV_FC_25
#define SV_FC_25 0
#endif
#ifndef SV_FC_26
#define SV_FC_26 0
#endif
#ifndef SV_FC_27
#define SV_FC_27 0
#endif
#ifndef SV_FC_28
#define SV_FC_28 0
#endif
#ifndef SV_FC_29
#define SV_FC_29 0
#endif
#ifndef SV_FC_30
#define SV_FC_30 0
#endif
#ifndef SV_FC_31
#define SV_FC_31 0
#endif
#ifndef SV_FC_32
#define SV_FC_32 0
#endif
#ifndef SV_FC_33
#define SV_FC_33 0
#endif
#ifndef SV_FC_34
#define SV_FC_34 0
#endif
#ifndef SV_FC_35
#define SV_FC_35 0
#endif
