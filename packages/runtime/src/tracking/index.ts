export {
  NullTrackingAdapter,
  type TrackingAdapter,
  type TrackingLimits,
  type CompletionStatus,
  type SuccessStatus,
  type InitializationError,
} from './adapter';
export {
  createTrackingController,
  COMMIT_INTERVAL_MS,
  type TrackingController,
  type TrackingControllerOptions,
  type TrackedPlayer,
  type TrackingClock,
} from './controller';
