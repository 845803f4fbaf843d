'''python3-dbusmock template: the stock "networkmanager" template plus what dialling needs.

What the stock template lacks (python3-dbusmock 0.28.7), and this one adds:
  * ActivateConnection steps through ACTIVATING before ACTIVATED (or a scripted path) and emits
    org.freedesktop.NetworkManager.Connection.Active.StateChanged(uu) as the real service does.
  * DeactivateConnection also ends active connections that have no device.
  * Active connection Id/Uuid/Type are plain strings ("s"), not variants.
  * AddModemDevice(name, iface, state): a GSM modem; gsm and cdma profiles activated with
    device "/" use it.
  * SetActivationScript(uuid, ["kind state reason", ...]): what an activation of that profile
    goes through, one step every ActivationDelayMs. kind "active" sets the active connection's
    state (DEACTIVATED ends it), "device" emits Device.StateChanged on its devices, "vpn" emits
    VPN.Connection.VpnStateChanged on the active connection.
  * AddAndActivate2 with options {"persist": "volatile"}: the new profile is deleted when its
    activation ends.
Parameters (-p JSON):
  ActivationDelayMs (int, default 200): time between two steps.
  FailUuids (list of str): these profiles go ACTIVATING -> DEACTIVATED (reason 5).
'''
import dbus
from gi.repository import GLib

import dbusmock
from dbusmock import MOCK_IFACE
# re-export the mock methods of the stock template (AddEthernetDevice, SetProperty, ...)
from dbusmock.templates.networkmanager import *  # noqa: F401,F403  pylint: disable=wildcard-import,unused-wildcard-import
from dbusmock.templates import networkmanager as nm

ACTIVATING, ACTIVATED, DEACTIVATING, DEACTIVATED = 1, 2, 3, 4
DEVICE_TYPE_MODEM = 8
MODEM_CAP_GSM_UMTS = 4
VPN_IFACE = 'org.freedesktop.NetworkManager.VPN.Connection'


def _set_ac_state(path, state, reason):
    ac = dbusmock.get_object(path)
    ac.Set(nm.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(state))   # emits Properties.PropertiesChanged
    ac.EmitSignal(nm.ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu', [dbus.UInt32(state), dbus.UInt32(reason)])


def _delete_profile(conn):
    settings = dbusmock.get_object(nm.SETTINGS_OBJ)
    conns = settings.Get(nm.SETTINGS_IFACE, 'Connections')
    if conn in conns:
        conns.remove(dbus.ObjectPath(conn))
        settings.Set(nm.SETTINGS_IFACE, 'Connections', dbus.Array(conns, signature='o'))
        settings.EmitSignal(nm.SETTINGS_IFACE, 'ConnectionRemoved', 'o', [conn])
        settings.object_manager_emit_removed(conn)
        settings.RemoveObject(conn)


def _remove_ac(path):
    mgr = dbusmock.get_object(nm.MANAGER_OBJ)
    acs = mgr.Get(nm.MANAGER_IFACE, 'ActiveConnections')
    if path not in acs:
        return
    acs.remove(dbus.ObjectPath(path))
    mgr.SetProperty(nm.MANAGER_OBJ, nm.MANAGER_IFACE, 'ActiveConnections', dbus.Array(acs, signature='o'))
    ac = dbusmock.get_object(path)
    for dev in ac.Get(nm.ACTIVE_CONNECTION_IFACE, 'Devices'):
        mgr.SetDeviceDisconnected(dev)
    conn = str(ac.Get(nm.ACTIVE_CONNECTION_IFACE, 'Connection'))
    mgr.object_manager_emit_removed(path)
    mgr.RemoveObject(path)
    if conn in mgr.volatile:
        mgr.volatile.discard(conn)
        _delete_profile(conn)


def _modem_for(conn):
    kind = str(dbusmock.get_object(conn).settings['connection']['type'])
    if kind not in ('gsm', 'cdma'):
        return None
    for dev in dbusmock.get_object(nm.MANAGER_OBJ).Get(nm.MANAGER_IFACE, 'Devices'):
        if dbusmock.get_object(dev).Get(nm.DEVICE_IFACE, 'DeviceType') == DEVICE_TYPE_MODEM:
            return dev
    return None


def _still(path, owner):
    '''The active connection owner is still on the bus under path (not hung up, not reset).'''
    try:
        return dbusmock.get_object(path) is owner
    except KeyError:
        return False


def _run_step(path, kind, state, reason):
    ac = dbusmock.get_object(path)
    if kind == 'active':
        _set_ac_state(path, state, reason)
        if state == DEACTIVATED:
            _remove_ac(path)
    elif kind == 'device':
        for dev in ac.Get(nm.ACTIVE_CONNECTION_IFACE, 'Devices'):
            d = dbusmock.get_object(dev)
            old = d.Get(nm.DEVICE_IFACE, 'State')
            d.Set(nm.DEVICE_IFACE, 'State', dbus.UInt32(state))
            d.EmitSignal(nm.DEVICE_IFACE, 'StateChanged', 'uuu',
                         [dbus.UInt32(state), dbus.UInt32(old), dbus.UInt32(reason)])
    elif kind == 'vpn':
        ac.EmitSignal(VPN_IFACE, 'VpnStateChanged', 'uu', [dbus.UInt32(state), dbus.UInt32(reason)])
    return True


def activate_async(self, conn, dev, specific):
    count = 0
    acs = self.Get(nm.MANAGER_IFACE, 'ActiveConnections')
    while dbus.ObjectPath(f'/org/freedesktop/NetworkManager/ActiveConnection/{count}') in acs:
        count += 1
    if str(dev) == '/':
        dev = _modem_for(conn)
    devices = [dev] if dev else []
    path = nm.AddActiveConnection(self, devices, conn, specific, str(count), dbus.UInt32(ACTIVATING))
    # Stock AddActiveConnection copies Id/Uuid/Type from the a{sv} settings, so they keep
    # variant_level=1 and introspect as "v" instead of "s". Store plain strings like the real service.
    props = dbusmock.get_object(path).props[nm.ACTIVE_CONNECTION_IFACE]
    for key in ('Id', 'Uuid', 'Type'):
        props[key] = dbus.String(str(props[key]))
    uuid = str(dbusmock.get_object(conn).settings['connection']['uuid'])
    if uuid in self.scripts:
        steps = list(self.scripts[uuid])
    elif uuid in self.fail_uuids:
        steps = [('active', DEACTIVATED, 5)]
    else:
        steps = [('active', ACTIVATED, 0)]

    owner = dbusmock.get_object(path)

    def next_step():
        if not steps or not _still(path, owner):
            return False
        kind, state, reason = steps.pop(0)
        return _run_step(path, kind, state, reason) and bool(steps)
    GLib.timeout_add(self.activation_delay_ms, next_step)
    return dbus.ObjectPath(path)


def deactivate_async(self, path):
    if path not in self.Get(nm.MANAGER_IFACE, 'ActiveConnections'):
        raise dbus.exceptions.DBusException('Not active', name='org.freedesktop.NetworkManager.ConnectionNotActive')
    _set_ac_state(path, DEACTIVATING, 2)          # 2 = user disconnected
    owner = dbusmock.get_object(path)

    def finish():
        if _still(path, owner):
            _set_ac_state(path, DEACTIVATED, 2)
            _remove_ac(path)
        return False
    GLib.timeout_add(self.activation_delay_ms // 2, finish)


def add_and_activate2(self, settings, dev, specific, options):
    conn = dbusmock.get_object(nm.SETTINGS_OBJ).SettingsAddConnection(settings)
    if str(options.get('persist', 'disk')) == 'volatile':
        self.volatile.add(str(conn))
    ac = activate_async(self, conn, dev, specific)
    return (dbus.ObjectPath(conn), ac, dbus.Dictionary({}, signature='sv'))


def load(mock, parameters):
    nm.load(mock, parameters)
    mgr = dbusmock.get_object(nm.MANAGER_OBJ)
    mgr.activation_delay_ms = int(parameters.get('ActivationDelayMs', 200))
    mgr.fail_uuids = [str(u) for u in parameters.get('FailUuids', [])]
    mgr.scripts = {}
    mgr.volatile = set()
    mgr.activate_async = activate_async
    mgr.deactivate_async = deactivate_async
    mgr.add_and_activate2 = add_and_activate2
    # AddMethod with an existing name replaces the stock implementation
    mgr.AddMethod(nm.MANAGER_IFACE, 'ActivateConnection', 'ooo', 'o',
                  'ret = self.activate_async(self, args[0], args[1], args[2])')
    mgr.AddMethod(nm.MANAGER_IFACE, 'DeactivateConnection', 'o', '', 'self.deactivate_async(self, args[0])')
    mgr.AddMethod(nm.MANAGER_IFACE, 'AddAndActivateConnection2', 'a{sa{sv}}ooa{sv}', 'ooa{sv}',
                  'ret = self.add_and_activate2(self, args[0], args[1], args[2], args[3])')


@dbus.service.method(MOCK_IFACE, in_signature='sas', out_signature='')
def SetActivationScript(self, uuid, steps):
    '''What activating the profile with this uuid goes through: "kind state reason" steps.'''
    rows = [str(step).split() for step in steps]
    dbusmock.get_object(nm.MANAGER_OBJ).scripts[str(uuid)] = [(k, int(s), int(r)) for k, s, r in rows]


@dbus.service.method(MOCK_IFACE, in_signature='ssu', out_signature='s')
def AddModemDevice(self, device_name, iface_name, state):
    '''Add a GSM modem device (NM_DEVICE_TYPE_MODEM). Returns its object path.'''
    path = '/org/freedesktop/NetworkManager/Devices/' + device_name
    self.AddObject(path, 'org.freedesktop.NetworkManager.Device.Modem',
                   {'ModemCapabilities': dbus.UInt32(MODEM_CAP_GSM_UMTS),
                    'CurrentCapabilities': dbus.UInt32(MODEM_CAP_GSM_UMTS)}, [])
    dbusmock.get_object(path).AddProperties(nm.DEVICE_IFACE, {
        'DeviceType': dbus.UInt32(DEVICE_TYPE_MODEM), 'State': dbus.UInt32(state),
        'StateReason': (dbus.UInt32(state), dbus.UInt32(0)), 'Interface': iface_name,
        'ActiveConnection': dbus.ObjectPath('/'), 'AvailableConnections': dbus.Array([], signature='o'),
        'AutoConnect': False, 'Managed': True, 'Driver': 'dbusmock', 'IpInterface': ''})
    self.object_manager_emit_added(path)
    mgr = dbusmock.get_object(nm.MANAGER_OBJ)
    devices = mgr.Get(nm.MANAGER_IFACE, 'Devices')
    devices.append(path)
    mgr.Set(nm.MANAGER_IFACE, 'Devices', devices)
    mgr.EmitSignal(nm.MANAGER_IFACE, 'DeviceAdded', 'o', [path])
    return path
