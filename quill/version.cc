// Version of the support library, for banners and reports.
extern const char quill_version[] = "1.0";
