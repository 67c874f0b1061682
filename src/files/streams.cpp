// File streams.
