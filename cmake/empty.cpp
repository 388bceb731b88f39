// Deliverables are assembled from their parts; this unit only gives the target a source.
