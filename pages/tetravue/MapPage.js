// The map page shared by GoogleMaps_v4_en.html and GoogleMaps_v4_jp.html. Each page calls
// startMapPage with its own map sources and texts.
//
// The application drives the page through changeMapType, setCenterByAddress, setCenterLatLng and
// setZoomLevel, and hears from it through gate.js.
'use strict';

(function () {
    const GEOCODER = 'https://nominatim.openstreetmap.org/search';
    // The geocoder's usage policy allows at most one request a second; the margin keeps that
    // true on the geocoder's side as well.
    const GEOCODE_GAP_MS = 1100;
    const GEOCODE_TIMEOUT_MS = 15000;
    // Events that carry a state, of which only the latest matters.
    const STATE_EVENTS = ['MapCenterMoved', 'ZoomChanged'];

    let config = null;
    let map = null;
    let shownSources = [];

    // --- Events to the application (gate.js sends them one navigation at a time) ------------

    function report(name, args) {
        const text = name + (args === undefined ? '' : '(' + args.join(',') + ')');
        gate.send(text, STATE_EVENTS.includes(name) ? name : undefined);
    }

    // An argument the application takes as text: in apostrophes, an apostrophe doubled. Its
    // event parser cuts at every comma and closing parenthesis, so none may appear.
    function textArgument(text) {
        return "'" + String(text).replace(/[,()]/g, ' ').replace(/'/g, "''") + "'";
    }

    function reportCenter() {
        let center = map.getCenter();
        if (center.lng < -180 || center.lng > 180)
            center = center.wrap();
        report('MapCenterMoved', [String(center.lat), String(center.lng)]);
    }

    function reportZoom() {
        report('ZoomChanged', [String(map.getZoom())]);
    }

    function geocodeError(text) {
        report('geocodeError', [textArgument(text)]);
    }

    // --- Map types ----------------------------------------------------------------------------

    function layerOf(source) {
        if (!source.layer) {
            source.layer = L.tileLayer(source.url, Object.assign({
                maxZoom: config.maxZoom,
                // The full page address names the application to the tile servers.
                referrerPolicy: 'no-referrer-when-downgrade',
            }, source.options));
        }
        return source.layer;
    }

    function showMapType(type) {
        const sources = config.mapTypes[type];
        shownSources.filter((s) => !sources.includes(s)).forEach((s) => map.removeLayer(s.layer));
        sources.forEach((source, index) => layerOf(source).setZIndex(index + 1).addTo(map));
        shownSources = sources;
    }

    // --- Address search -----------------------------------------------------------------------

    let pendingAddress = null; // the latest address asked for; it replaces one still waiting
    let geocoderBusy = false;
    // When the last request ended, answered or failed. The gap counts from there, not from
    // the sending: a request that travels late would otherwise reach the geocoder less than
    // the gap after the one before it.
    let lastGeocodeAt = -Infinity;

    function runGeocoder() {
        if (geocoderBusy || pendingAddress === null)
            return;
        const wait = Math.min(lastGeocodeAt + GEOCODE_GAP_MS - Date.now(), GEOCODE_GAP_MS);
        geocoderBusy = true;
        if (wait > 0) {
            setTimeout(() => {
                geocoderBusy = false;
                runGeocoder();
            }, wait);
            return;
        }
        const address = pendingAddress;
        pendingAddress = null;
        geocode(address).finally(() => {
            lastGeocodeAt = Date.now();
            geocoderBusy = false;
            runGeocoder();
        });
    }

    async function geocode(address) {
        const texts = config.texts;
        const url = GEOCODER + '?format=json&limit=1&accept-language=' + encodeURIComponent(config.language) +
                    '&q=' + encodeURIComponent(address);
        const abort = new AbortController();
        const timer = setTimeout(() => abort.abort(), GEOCODE_TIMEOUT_MS);
        let places;
        try {
            const response = await fetch(url, {
                signal: abort.signal,
                credentials: 'omit',
                referrerPolicy: 'no-referrer-when-downgrade',
            });
            if (!response.ok) {
                geocodeError(texts.status + response.status);
                return;
            }
            try {
                places = await response.json();
            } catch (e) {
                geocodeError(abort.signal.aborted ? texts.timeout : texts.unreadable);
                return;
            }
        } catch (e) {
            geocodeError(abort.signal.aborted ? texts.timeout : texts.unreachable);
            return;
        } finally {
            clearTimeout(timer);
        }
        if (!Array.isArray(places) || places.length === 0) {
            geocodeError(texts.noPlace);
            return;
        }
        const lat = parseFloat(places[0] && places[0].lat);
        const lon = parseFloat(places[0] && places[0].lon);
        if (!validLatLng(lat, lon)) {
            geocodeError(texts.unreadable);
            return;
        }
        centreOn(lat, lon);
    }

    // A reset rather than a pan: the map then reports the very place it was given, not one
    // rounded to its pixels.
    function centreOn(lat, lon) {
        map.setView([lat, lon], map.getZoom(), {reset: true});
    }

    function validLatLng(lat, lon) {
        return Number.isFinite(lat) && Number.isFinite(lon) && Math.abs(lat) <= 90;
    }

    // --- What the application calls -----------------------------------------------------------

    // The application's answer to the load report; this page has nothing to switch.
    window.changeMapType = function (type) {
        type = String(type).toLowerCase();
        if (map && Object.prototype.hasOwnProperty.call(config.mapTypes, type))
            showMapType(type);
    };

    window.setCenterByAddress = function (address) {
        if (!map)
            return;
        address = String(address);
        if (address.trim() === '') {
            geocodeError(config.texts.noPlace);
            return;
        }
        pendingAddress = address;
        runGeocoder();
    };

    window.setCenterLatLng = function (lat, lon) {
        lat = Number(lat);
        lon = Number(lon);
        if (map && validLatLng(lat, lon))
            centreOn(lat, lon);
    };

    window.setZoomLevel = function (zoom) {
        zoom = Number(zoom);
        if (map && Number.isFinite(zoom))
            map.setZoom(Math.round(zoom), {animate: false});
    };

    // --- Start --------------------------------------------------------------------------------

    // The map is made in the load event: tiles requested during loading would hold the load
    // event back. Its events wait in gate.js until the load has ended (a navigation during
    // loading would cancel the load).
    window.startMapPage = function (pageConfig) {
        config = pageConfig;
        window.addEventListener('load', () => {
            map = L.map('map', {
                center: config.center,
                zoom: config.zoom,
                minZoom: config.minZoom,
                maxZoom: config.maxZoom,
                zoomControl: false,
            });
            L.control.zoom({zoomInTitle: config.zoomInTitle, zoomOutTitle: config.zoomOutTitle}).addTo(map);
            // Links open nowhere rather than replace the map in its view.
            map.attributionControl.setPrefix(
                '<a href="https://leafletjs.com" target="_blank" rel="noopener">Leaflet</a>');
            map.attributionControl.addAttribution(config.geocoderAttribution);
            showMapType('roadmap');
            // Only changes are reported; the application restores its own centre and zoom.
            map.on('zoomend', reportZoom);
            map.on('moveend', reportCenter);
            // The load report still goes first: gate.js puts it at the head of its queue.
            report('MapLoaded');
        });
    };
})();
