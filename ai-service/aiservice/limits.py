"""The largest image the service decodes: the same limits as the application's before it sends one."""

# Frame size, in pixels (250 megapixels). OPENCV_IO_MAX_IMAGE_PIXELS, when set, takes its place.
MAX_IMAGE_PIXELS = 250_000_000

# File size, in bytes (512 MiB): the whole file is read into memory before it is decoded.
MAX_FILE_BYTES = 512 * 1024 * 1024
