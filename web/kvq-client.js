// The client package web/kvq-client/, for pages that import it by this path.
export * from "./kvq-client/src/client.js";
