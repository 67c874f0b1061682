// Archive reading.
