// The service client: the one way views reach the Orvel service's endpoints.
export { ApiError, isApiError } from './api-error.ts';
export { apiRequest, pathSegment, serviceUrl } from './api-request.ts';
export type { RequestOptions } from './api-request.ts';
export {
  fetchFromService,
  isNetworkFailure,
  serviceUnreachableMessage,
  ServiceUnreachableError,
} from './service-unreachable.ts';
export {
  cancelPackRun,
  getCurrentUser,
  getPackRun,
  getSpend,
  listBridges,
  listPackRuns,
  listUserPacks,
  loginRequest,
  logoutRequest,
  normaliseList,
  runPack,
} from './endpoints.ts';
export type { PackRunFilters } from './endpoints.ts';
export {
  BridgeApiError,
  bridgeApiRequest,
  enrollBridge,
  listEnrolledBridges,
  revokeBridge,
} from './bridge-api.ts';
export type { BridgeApiOptions } from './bridge-api.ts';
export type * from './records.ts';
